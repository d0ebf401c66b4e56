"""garch11.roll against garch-roll --json on the same doubles: every row's
every value and the summary, bit for bit."""

import numpy as np
import pytest

import garch11
from conftest import assert_same_doubles, json_lines, run_tool, write_series


def module_rows(walk, levels):
    """The walk's arrays as garch-roll --json's date lines."""
    rows = []
    for i, t in enumerate(walk["t"]):
        row = {"t": int(t), "refit": bool(walk["refit"][i])}
        for key in ("omega", "alpha", "beta", "s", "variance"):
            row[key] = walk[key][i]
        if "variance_path" in walk:
            row["variance_path"] = walk["variance_path"][i]
            row["variance_sum"] = walk["variance_sum"][i]
        last = np.isnan(walk["realised"][i])
        row["realised"] = None if last else walk["realised"][i]
        for key in ("var", "es"):
            row[key] = {level: {way: walk[key][level][way][i] for way in ("gaussian", "filtered")}
                        for level in levels}
        row["violation"] = {level: {way: None if last else bool(walk["violation"][level][way][i])
                                    for way in ("gaussian", "filtered")} for level in levels}
        rows.append(row)
    return rows


@pytest.mark.parametrize("arguments, flags", [
    (dict(window=300, refit_every=4, horizon=3, levels=(0.01, 0.1)),
     ["--window", "300", "--refit-every", "4", "--horizon", "3", "--var", "0.01,0.1"]),
    (dict(window=250, expanding=True, start=380), ["--expanding", "250", "--start", "380"]),
])
def test_walk_is_garch_rolls(shipped, options, tmp_path, arguments, flags):
    y = shipped[:400]
    write_series(tmp_path / "y", y)
    status, out, _ = run_tool(options.garch_roll, ["--json"] + flags + ["y"], tmp_path)
    assert status == 0
    tool = json_lines(out)
    walk = garch11.roll(y, **arguments)
    levels = [repr(level) for level in arguments.get("levels", (0.01, 0.05))]
    dates = [{k: v for k, v in line.items() if k != "series"} for line in tool[:-1]]
    assert len(dates) == walk["t"].size
    for mine, line in zip(module_rows(walk, levels), dates):
        assert_same_doubles(mine, line, f"t = {line['t']}")
    summary = {k: v for k, v in tool[-1].items() if k not in ("series", "summary", "seconds")}
    mine = {k: v for k, v in walk["summary"].items()
            if k not in ("seconds", "first_not_converged_t", "first_not_converged_message")}
    assert_same_doubles(mine, summary)
    assert walk["summary"]["not_converged"] == 0 and walk["summary"]["first_not_converged_t"] == 0

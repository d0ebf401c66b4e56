# Rscript bench/tseries_panel.R PANEL_FILE [ROUNDS]
# Times tseries::garch(x, order = c(1, 1)) on each series of a panel file
# (one series a line, as `fit-ratios --write-panel FILE` writes it), the
# best of ROUNDS (default 3) rounds over the panel, and prints the time a
# series in ms, for the panel's fit time on one thread in fit-ratios to be
# set against.  A measurement, not a test: tseries (Debian's r-cran-tseries)
# is run as it comes.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1 || length(args) > 2 || args[1] == "--help") {
  cat("usage: Rscript bench/tseries_panel.R PANEL_FILE [ROUNDS]\n")
  quit(status = if (length(args) >= 1 && args[1] == "--help") 0 else 2)
}
rounds <- if (length(args) == 2) suppressWarnings(as.integer(args[2])) else 3L
if (is.na(rounds) || rounds < 1) {
  cat("tseries_panel.R: ROUNDS must be a whole number of at least 1\n", file = stderr())
  quit(status = 2)
}
suppressPackageStartupMessages(library(tseries))
lines <- readLines(args[1])
panel <- lapply(strsplit(lines, " ", fixed = TRUE), as.numeric)
best <- Inf
for (round in seq_len(rounds)) {
  started <- proc.time()[["elapsed"]]
  for (x in panel) invisible(suppressWarnings(garch(x, order = c(1, 1), trace = FALSE)))
  best <- min(best, proc.time()[["elapsed"]] - started)
}
cat(sprintf("tseries %s: garch(x, order = c(1, 1)) on %d series of %d values: %.4f ms a series (best of %d rounds)\n",
            as.character(packageVersion("tseries")), length(panel), length(panel[[1]]),
            1e3 * best / length(panel), rounds))

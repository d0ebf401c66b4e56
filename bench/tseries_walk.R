# Rscript bench/tseries_walk.R SERIES [WINDOW [EVERY]]: times R's
# tseries::garch, as a black box, over the moving windows of a walk forward:
# the windows of WINDOW values (default 1000) ending at each date from the
# first full window, every EVERY-th of them (default 1: all), each fitted cold
# as tseries fits it (garch(x, order = c(1, 1))).  Prints the seconds a fit
# and that figure times the count of all the windows: the loop of every
# date's refit, scaled from the subsample.  SERIES: one number a line, such
# as `walk-ratios --series` prints.
arguments <- commandArgs(trailingOnly = TRUE)
if (length(arguments) < 1 || length(arguments) > 3) {
  cat("usage: Rscript tseries_walk.R SERIES [WINDOW [EVERY]]\n", file = stderr())
  quit(status = 2)
}
if (arguments[1] == "--help") {
  cat("usage: Rscript tseries_walk.R SERIES [WINDOW [EVERY]]\n")
  quit(status = 0)
}
suppressPackageStartupMessages(library(tseries))
y <- scan(arguments[1], quiet = TRUE)
window <- if (length(arguments) >= 2) as.integer(arguments[2]) else 1000L
every <- if (length(arguments) >= 3) as.integer(arguments[3]) else 1L
ends <- seq(window, length(y), by = 1L)
sample <- ends[seq(1L, length(ends), by = every)]
started <- proc.time()[["elapsed"]]
for (t in sample) {
  # Its warnings (NaNs in its own fitted values' square roots) do not stop it.
  fit <- suppressWarnings(garch(y[(t - window + 1L):t], order = c(1, 1), trace = FALSE))
}
seconds <- proc.time()[["elapsed"]] - started
per_fit <- seconds / length(sample)
cat(sprintf("tseries::garch: %d of the %d windows of %d values fitted in %.3f s: %.4f ms a fit; all %d windows: %.2f s (scaled)\n",
            length(sample), length(ends), window, seconds, per_fit * 1e3, length(ends),
            per_fit * length(ends)))

#pragma once
// The derivative recursions (derivatives.h) over any lane type.
//
// They contract as the variance does: an error e in any of the states
// (h, its three first derivatives, the three second ones with beta) is
// multiplied by beta a step, and feeds the next state down (h into dh/dbeta,
// dh/dbeta into d2h/dbeta2) without growing.  So, as the likelihood kernel
// does with h, the steps are cut into chunks, and chain j > 0 starts
// warm_up steps before its chunk from a guess (the stationary means of the
// states, taking E y2 = the start variance); only the steps past its warm-up
// enter the sums.  The guesses' errors, of the order of the states
// themselves, decay like beta^k, k beta^k and k^2 beta^k in h, the first and
// the second derivatives; the warm-up is the smallest k with
// k^2 beta^k < 2^-60, so a chunk starts within 2^-60 of its states'
// magnitude of the sequential recursion's values, far below the rounding
// error of the sums.  Unlike the kernel's chains nothing is checked: the
// derivatives need not be the sequential recursion's bits, only as
// accurate.
//
// Chain 0 runs from the exact start and owns its first warm_up + chunk
// steps; chain j owns steps [j chunk + warm_up, (j + 1) chunk + warm_up) of
// the series (counted from 0 at step 1), the last chain then running on,
// one vector lane alone, over the steps left.  Each vector holds one step
// of L::width chains; its squared values are read turned, L::turned_steps
// steps at a time (load_transposed).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "derivatives.h"
#include "simd_lanes.h"

namespace derivative_chains {

// The warm-up for variance weight beta, or 0 (do not speculate) where it
// would exceed max_warm_up: the smallest k with k^2 beta^k < 2^-60, found
// from k0 = 60 / -log2(beta) (beta^k0 = 2^-60) by adding the steps that
// cover the factor k^2 (twice, as k grows with them), plus four.
inline int warm_up_steps(double beta, int max_warm_up) {
  if (!(beta < 1.0)) return 0;
  const double per_bit = -1.0 / std::log2(beta);  // steps that halve an error; 0 at beta = 0
  double k = std::floor(60.0 * per_bit) + 1.0;
  for (int round = 0; round < 2; ++round) k = std::floor((60.0 + 2.0 * std::log2(k)) * per_bit) + 1.0;
  return k + 4 <= max_warm_up ? static_cast<int>(k) + 4 : 0;
}

// How many chains and how long a chunk the lanes L take for `steps` steps, or
// chunk 0 for the sequential recursion: chains of two vectors (enough to
// hide the variance's two dependent FMAs a step behind the other work),
// whose work, warm-ups included, is at most max_work times the steps', with
// chunks of at least a turned block.  Both run at the throughput of their
// operations.  With the AVX2 lanes the sequential recursion in components
// (add_sequential) takes about 1.5 times a chain's step per step: measured on
// Zen 3 at 1500 to 10000 steps and beta 0.45 to 0.92, the chunks were faster
// where their work was at most 1.46 of the steps' and slower from 1.77 on.
// The 512-bit lanes' chains are twice as wide against the same 256-bit
// sequential recursion; they keep 2, not measured on AVX-512 hardware.  The
// scalar lanes keep four chains, which gain only what an out-of-order core
// overlaps.
template <class L>
struct Plan {
  static constexpr int chains = L::width > 1 ? 2 * L::width : 4;
  static constexpr double max_work = L::width >= 8 ? 2.0 : L::width == 4 ? 1.5 : 1.2;
  int warm_up = 0;
  std::int64_t chunk = 0;
};

template <class L>
Plan<L> plan(double beta, std::int64_t steps) {
  Plan<L> p;
  const int k = warm_up_steps(beta, static_cast<int>(std::min<std::int64_t>(steps, 1 << 20)));
  if (k == 0) return p;
  p.warm_up = (k + L::turned_steps - 1) / L::turned_steps * L::turned_steps;
  const std::int64_t chunk = (steps - p.warm_up) / Plan<L>::chains / L::turned_steps * L::turned_steps;
  if (chunk >= L::turned_steps &&
      static_cast<double>(Plan<L>::chains) * (p.warm_up + chunk) <= Plan<L>::max_work * steps)
    p.chunk = chunk;
  return p;
}

template <class L>
struct Chains {
  using D = typename L::D;
  static constexpr int vectors = Plan<L>::chains / L::width;
  // h, dh/d(omega, alpha, beta), d2h/dbeta d(omega, alpha, beta).
  D h[vectors], dw[vectors], da[vectors], db[vectors], hw[vectors], ha[vectors], hb[vectors];
  // Sums: gradient (omega, alpha, beta), Hessian and score outer products
  // (ww, wa, wb, aa, ab, bb).
  D g[vectors][3], hs[vectors][6], so[vectors][6];
};

// One step of vector v: prev = y2[t-1], cur = y2[t]; weight is 1 in the lanes
// whose term counts (0 in a warm-up) or empty for all.
template <class L, bool with_outer, bool weighted>
__attribute__((always_inline)) inline void step(Chains<L>& c, int v, typename L::D prev,
                                                typename L::D cur, typename L::D omega,
                                                typename L::D alpha, typename L::D beta,
                                                typename L::D weight) {
  using D = typename L::D;
  const D one = L::broadcast(1.0);
  const D h_before = c.h[v], db_before = c.db[v];
  c.h[v] = L::fma(prev, alpha, L::fma(h_before, beta, omega));
  c.hw[v] = L::fma(c.hw[v], beta, c.dw[v]);
  c.ha[v] = L::fma(c.ha[v], beta, c.da[v]);
  c.hb[v] = L::fma(c.hb[v], beta, L::add(db_before, db_before));
  c.dw[v] = L::fma(c.dw[v], beta, one);
  c.da[v] = L::fma(c.da[v], beta, prev);
  c.db[v] = L::fma(db_before, beta, h_before);
  const D r = L::div(one, c.h[v]);
  const D q = L::mul(cur, r);
  D first = L::mul(r, L::sub(one, q));                        // l'
  D second = L::mul(L::mul(r, r), L::sub(L::add(q, q), one));  // l''
  if constexpr (weighted) {
    first = L::mul(first, weight);
    second = L::mul(second, weight);
  }
  // Written out, not looped over small arrays, which the compiler kept in
  // memory (the sequential recursion took 104 instead of 74 us on the
  // shipped series on Zen 3).
  const D dw = c.dw[v], da = c.da[v], db = c.db[v];
  c.g[v][0] = L::fma(first, dw, c.g[v][0]);
  c.g[v][1] = L::fma(first, da, c.g[v][1]);
  c.g[v][2] = L::fma(first, db, c.g[v][2]);
  const D ww = L::mul(second, dw), wa = L::mul(second, da), wb = L::mul(second, db);
  c.hs[v][0] = L::fma(ww, dw, c.hs[v][0]);
  c.hs[v][1] = L::fma(ww, da, c.hs[v][1]);
  c.hs[v][2] = L::fma(first, c.hw[v], L::fma(ww, db, c.hs[v][2]));
  c.hs[v][3] = L::fma(wa, da, c.hs[v][3]);
  c.hs[v][4] = L::fma(first, c.ha[v], L::fma(wa, db, c.hs[v][4]));
  c.hs[v][5] = L::fma(first, c.hb[v], L::fma(wb, db, c.hs[v][5]));
  if constexpr (with_outer) {
    // A term's gradient is l' dh; with weight 0 or 1, first^2 d d^T counts
    // as its weight does.
    const D ew = L::mul(first, dw), ea = L::mul(first, da), eb = L::mul(first, db);
    c.so[v][0] = L::fma(ew, ew, c.so[v][0]);
    c.so[v][1] = L::fma(ew, ea, c.so[v][1]);
    c.so[v][2] = L::fma(ew, eb, c.so[v][2]);
    c.so[v][3] = L::fma(ea, ea, c.so[v][3]);
    c.so[v][4] = L::fma(ea, eb, c.so[v][4]);
    c.so[v][5] = L::fma(eb, eb, c.so[v][5]);
  }
}

// Adds the lanes' sums into g, hs and so.
template <class L>
void add_sums(const Chains<L>& c, double g[3], double hs[6], double so[6]) {
  for (int v = 0; v < Chains<L>::vectors; ++v) {
    for (int i = 0; i < 3; ++i) g[i] += L::total(c.g[v][i]);
    for (int i = 0; i < 6; ++i) {
      hs[i] += L::total(c.hs[v][i]);
      so[i] += L::total(c.so[v][i]);
    }
  }
}

template <class L>
double lane(typename L::D v, int q) {
  alignas(64) double lanes[L::width];
  L::store(lanes, v);
  return lanes[q];
}

// The sequential recursion over steps [first, first + count) from the
// states in vector 0 of s (scalar chains), on a local copy that y2 cannot
// alias.
template <bool with_outer>
void run_sequential(Chains<lanes::ScalarLanes>& s, const Garch11Parameters& p, const double* y2,
                    std::int64_t first, std::int64_t count) {
  Chains<lanes::ScalarLanes> local = s;
  for (std::int64_t t = first; t < first + count; ++t)
    step<lanes::ScalarLanes, with_outer, false>(local, 0, y2[t - 1], y2[t], p.omega, p.alpha,
                                                p.beta, 1.0);
  s = local;
}

#if defined(__AVX2__)
// The sequential recursion with one step's states in the components of
// 4-lane vectors Q instead of in scalars: a = (dh/domega, dh/dalpha,
// dh/dbeta, 0), b = the second derivatives with beta, (d2h/dbeta domega,
// d2h/dbeta dalpha, d2h/dbeta2 / 2, 0), and h in every lane.  Each
// recursion is then one FMA a step, a' = beta a + (1, y2[t-1], h_(t-1), 0)
// and b' = beta b + a (halving d2h/dbeta2 takes its factor 2 out of the
// step, exactly, and into the sum), and the sums are vector FMAs too: the
// gradient sum l' a, the Hessian's sum l'' a a^T as its diagonal l'' a a and
// its other entries l'' a rotate3(a), the beta column's l' b.  So a step is
// about 14 vector operations where the scalar one is 30 (its throughput,
// not a dependency, bound the scalar recursion).  h_t is formed as
// beta h_(t-1) + (omega + alpha y2[t-1]), one FMA on the dependency chain
// instead of two.  Adds the sums over steps [first, first + count), from
// the states in s, into g, hs and so.
template <class Q, bool with_outer>
void run_in_components(const Chains<lanes::ScalarLanes>& s, const Garch11Parameters& p,
                       const double* y2, std::int64_t first, std::int64_t count, double g[3],
                       double hs[6], double so[6]) {
  using D = typename Q::D;
  alignas(32) const double a_start[4] = {s.dw[0], s.da[0], s.db[0], 0.0};
  alignas(32) const double b_start[4] = {s.hw[0], s.ha[0], 0.5 * s.hb[0], 0.0};
  alignas(32) const double unit_lanes[4] = {1.0, 0.0, 0.0, 0.0};
  D a = Q::load(a_start), b = Q::load(b_start), h = Q::broadcast(s.h[0]);
  const D one = Q::broadcast(1.0), unit = Q::load(unit_lanes), omega = Q::broadcast(p.omega),
          alpha = Q::broadcast(p.alpha), beta = Q::broadcast(p.beta), zero = Q::broadcast(0.0);
  D gradient = zero, beta_column = zero, squares = zero, cross = zero, outer_squares = zero,
    outer_cross = zero;
  for (std::int64_t t = first; t < first + count; ++t) {
    const D prev = Q::broadcast(y2[t - 1]), cur = Q::broadcast(y2[t]);
    const D inputs = Q::template blend<4>(Q::template blend<2>(unit, prev), h);
    b = Q::fma(b, beta, a);
    a = Q::fma(a, beta, inputs);
    h = Q::fma(h, beta, Q::fma(prev, alpha, omega));
    const D r = Q::div(one, h);
    const D q = Q::mul(cur, r);
    const D l1 = Q::mul(r, Q::sub(one, q));                        // l'
    const D l2 = Q::mul(Q::mul(r, r), Q::sub(Q::add(q, q), one));  // l''
    gradient = Q::fma(l1, a, gradient);
    beta_column = Q::fma(l1, b, beta_column);
    const D second_a = Q::mul(l2, a);
    squares = Q::fma(second_a, a, squares);
    cross = Q::fma(second_a, Q::rotate3(a), cross);
    if constexpr (with_outer) {
      const D e = Q::mul(l1, a);  // the term's gradient
      outer_squares = Q::fma(e, e, outer_squares);
      outer_cross = Q::fma(e, Q::rotate3(e), outer_cross);
    }
  }
  alignas(32) double gr[4], bc[4], sq[4], cr[4], osq[4], ocr[4];
  Q::store(gr, gradient);
  Q::store(bc, beta_column);
  Q::store(sq, squares);
  Q::store(cr, cross);
  Q::store(osq, outer_squares);
  Q::store(ocr, outer_cross);
  // cross holds (omega alpha, alpha beta, beta omega); hs and so are (ww, wa,
  // wb, aa, ab, bb).
  for (int i = 0; i < 3; ++i) g[i] += gr[i];
  const double hessian[6] = {sq[0], cr[0], cr[2] + bc[0], sq[1], cr[1] + bc[1], sq[2] + 2.0 * bc[2]};
  const double outer[6] = {osq[0], ocr[0], ocr[2], osq[1], ocr[1], osq[2]};
  for (int k = 0; k < 6; ++k) {
    hs[k] += hessian[k];
    so[k] += outer[k];
  }
}
#endif

// The sequential recursion's sums over steps [first, first + count) from the
// states in s, added into g, hs and so: in the components of AVX2 vectors
// where the build has them (with the 512-bit lanes too: four components fill
// 256 bits), in scalars elsewhere.
template <class L, bool with_outer>
void add_sequential(const Chains<lanes::ScalarLanes>& s, const Garch11Parameters& p,
                    const double* y2, std::int64_t first, std::int64_t count, double g[3],
                    double hs[6], double so[6]) {
#if defined(__AVX2__)
  if constexpr (L::width >= 4) {
    run_in_components<lanes::Avx2Lanes, with_outer>(s, p, y2, first, count, g, hs, so);
    return;
  }
#endif
  Chains<lanes::ScalarLanes> tail = s;
  run_sequential<with_outer>(tail, p, y2, first, count);
  add_sums(tail, g, hs, so);
}

template <class L>
void zero_sums(Chains<L>& c) {
  for (int v = 0; v < Chains<L>::vectors; ++v) {
    for (auto& x : c.g[v]) x = L::broadcast(0.0);
    for (auto& x : c.hs[v]) x = L::broadcast(0.0);
    for (auto& x : c.so[v]) x = L::broadcast(0.0);
  }
}

template <class L, bool with_outer>
Garch11Derivatives derivatives_with(const Garch11Parameters& p, double start_variance,
                                    const double* y2, std::int32_t n, bool sequential) {
  using D = typename L::D;
  using S = lanes::ScalarLanes;
  const std::int64_t steps = n - 1;
  const Plan<L> pl = sequential ? Plan<L>{} : plan<L>(p.beta, steps);
  double g[3] = {}, hs[6] = {}, so[6] = {};
  Chains<S> tail{};  // every state and sum 0
  std::int64_t done = 0;  // steps taken, counted from step 1
  if (pl.chunk > 0) {
    constexpr int vectors = Chains<L>::vectors, width = L::width, turned = L::turned_steps;
    const std::int64_t chunk = pl.chunk;
    const double b = p.beta, m = 1.0 / (1.0 - b);
    Chains<L> c;
    zero_sums(c);
    for (int v = 0; v < vectors; ++v) {
      // Lane 0 of vector 0 is chain 0, from the exact start; the others
      // from the stationary means.
      alignas(64) double start[7][width];
      for (int q = 0; q < width; ++q) {
        const bool exact = v == 0 && q == 0;
        const double guess[7] = {start_variance, m, start_variance * m, start_variance * m,
                                 m * m, start_variance * m * m, 2.0 * start_variance * m * m};
        for (int k = 0; k < 7; ++k) start[k][q] = exact ? (k == 0 ? start_variance : 0.0) : guess[k];
      }
      D* const states[7] = {c.h, c.dw, c.da, c.db, c.hw, c.ha, c.hb};
      for (int k = 0; k < 7; ++k) states[k][v] = L::load(start[k]);
    }
    const D omega = L::broadcast(p.omega), alpha = L::broadcast(p.alpha),
            beta = L::broadcast(p.beta);
    // In a warm-up only chain 0's terms count.
    alignas(64) double first_lane[width] = {1.0};
    D warm_weight[vectors];
    for (int v = 0; v < vectors; ++v) warm_weight[v] = v == 0 ? L::load(first_lane) : L::broadcast(0.0);
    // Row i of chain j is step 1 + j chunk + i, at index j chunk + i of
    // prev = y2 and of cur = y2 + 1.
    const auto rows = [&](std::int64_t i, auto weighted) __attribute__((always_inline)) {
      for (int v = 0; v < vectors; ++v) {
        const std::int64_t at = v * width * chunk + i;
        D prev[turned], cur[turned];
        L::load_transposed(y2 + at, chunk, prev);
        L::load_transposed(y2 + at + 1, chunk, cur);
        for (int k = 0; k < turned; ++k)
          step<L, with_outer, decltype(weighted)::value>(c, v, prev[k], cur[k], omega, alpha,
                                                         beta, warm_weight[v]);
      }
    };
    std::int64_t i = 0;
    for (; i < pl.warm_up; i += turned) rows(i, std::true_type{});
    for (; i < pl.warm_up + chunk; i += turned) rows(i, std::false_type{});
    add_sums(c, g, hs, so);
    // The last chain (last lane of the last vector) goes on alone.
    D* const states[7] = {c.h, c.dw, c.da, c.db, c.hw, c.ha, c.hb};
    double* const tail_states[7] = {tail.h, tail.dw, tail.da, tail.db, tail.hw, tail.ha, tail.hb};
    for (int k = 0; k < 7; ++k) tail_states[k][0] = lane<L>(states[k][vectors - 1], width - 1);
    done = Plan<L>::chains * chunk + pl.warm_up;
  } else {
    tail.h[0] = start_variance;  // its derivatives 0: it does not depend on the parameters
  }
  add_sequential<L, with_outer>(tail, p, y2, 1 + done, steps - done, g, hs, so);

  Garch11Derivatives out;
  constexpr int row[6] = {0, 0, 0, 1, 1, 2}, column[6] = {0, 1, 2, 1, 2, 2};
  for (int i = 0; i < 3; ++i) out.gradient[i] = g[i];
  for (int k = 0; k < 6; ++k) {
    out.hessian[row[k]][column[k]] = out.hessian[column[k]][row[k]] = hs[k];
    out.score_outer[row[k]][column[k]] = out.score_outer[column[k]][row[k]] = so[k];
  }
  return out;
}

template <class L>
Garch11Derivatives derivatives(const Garch11Parameters& p, double start_variance,
                               const double* y2, std::int32_t n, bool with_score_outer,
                               bool sequential = false) {
  return with_score_outer ? derivatives_with<L, true>(p, start_variance, y2, n, sequential)
                          : derivatives_with<L, false>(p, start_variance, y2, n, sequential);
}

}  // namespace derivative_chains

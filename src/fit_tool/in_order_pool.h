#pragma once
// Runs independent jobs on several threads and hands their results on in the
// jobs' order, each as soon as it and every job before it are done.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "fp_setup.h"

// The cores this process may run on (its affinity mask where the system
// tells it), at least 1.
unsigned usable_cores();

// run_in_order's workers: calls work(i) for i in [0, count) on `threads`
// new threads (at least one), each under `control` from its start, and
// finish(i) on the calling thread in order as below.  The state is handed
// over rather than inherited: Linux starts a thread with its creator's
// floating-point control, Windows with the default one.
template <class Work, class Finish>
void run_on_workers_in_order(std::size_t count, unsigned threads, fp_setup::ThreadControl control,
                             Work work, Finish finish) {
  std::mutex mutex;
  std::condition_variable job_done;
  std::vector<char> done(count, 0);
  std::size_t next = 0;  // the next job to start, under the mutex
  const auto take_jobs = [&] {
    control.apply_to_this_thread();
    for (;;) {
      std::size_t job;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (next == count) return;
        job = next++;
      }
      work(job);
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[job] = 1;
      }
      job_done.notify_one();  // only the calling thread waits
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads && i < count; ++i) workers.emplace_back(take_jobs);
  for (std::size_t job = 0; job < count; ++job) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      job_done.wait(lock, [&] { return done[job] != 0; });
    }
    finish(job);
  }
  for (std::thread& worker : workers) worker.join();
}

// Calls work(i) for i in [0, count) on `threads` threads and finish(i) on the
// calling thread for i = 0, 1, ... in order, each once work(i) has returned
// (and finish(i - 1)).  work must be safe to call concurrently for different
// i and must not throw; finish runs on the calling thread only.  With one
// thread, the calling thread does the work too.  The workers run under the
// calling thread's floating-point control, so that every job gets the bits
// it would get on the calling thread.
template <class Work, class Finish>
void run_in_order(std::size_t count, unsigned threads, Work work, Finish finish) {
  if (threads <= 1 || count <= 1) {
    for (std::size_t job = 0; job < count; ++job) {
      work(job);
      finish(job);
    }
    return;
  }
  run_on_workers_in_order(count, threads, fp_setup::ThreadControl::of_this_thread(), work,
                          finish);
}

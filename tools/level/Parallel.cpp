/*
 * Parallel.cpp - a shared counter handing out items to worker threads.
 */
#include "Parallel.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace level {

// A positive request is used as given. Otherwise the hardware's count is used, or 1 when the
// library reports 0.
int Level_ThreadCount(int threads)
{
    if (threads > 0)
        return threads;
    unsigned cores = std::thread::hardware_concurrency();
    return cores ? (int)cores : 1;
}

// Every index below count is handed to work once, in no fixed order, and the calling thread works
// too. Zero or one worker runs everything inline.
void Level_ParallelFor(size_t count, int threads, const std::function<void(size_t)> &work)
{
    size_t n = (size_t)Level_ThreadCount(threads);
    if (n > count)
        n = count;
    if (n <= 1) {
        for (size_t i = 0; i < count; i++)
            work(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::exception_ptr  failure;
    std::mutex          failureLock;
    auto worker = [&]() {
        try {
            // next++ is an atomic fetch-and-add, so no two threads claim the same index.
            for (size_t i = next++; i < count; i = next++)
                work(i);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failureLock);
            if (!failure)
                failure = std::current_exception();
            // Only the first exception is kept. Setting next to count stops other threads at their
            // next claim, and the kept exception is rethrown after every thread has joined.
            next = count;
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < n; t++)
        pool.emplace_back(worker);
    worker();
    for (std::thread &t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

}

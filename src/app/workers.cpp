#include "app/workers.h"

#include <exception>
#include <thread>

#include "core/log.h"

namespace {

void start_thread(std::function<void()> body) {
    std::thread([body = std::move(body)] {
        try {
            body();
        } catch (const std::exception& e) {
            log_panic(e.what());
        } catch (...) {
            log_panic("unknown exception in a worker");
        }
    }).detach();
}

WorkerStarter g_worker_starter = nullptr;

}  // namespace

void start_worker(std::function<void()> body) { (g_worker_starter ? g_worker_starter : start_thread)(std::move(body)); }

void start_single_worker(bool& running, std::function<void()> body) {
    running = true;
    try {
        start_worker(std::move(body));
    } catch (...) {
        running = false;
        throw;
    }
}

void set_worker_starter(WorkerStarter starter) { g_worker_starter = starter; }

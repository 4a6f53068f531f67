// A FIFO under a file's name, for tests of code that must never wait on one.
#pragma once

#include <filesystem>
#include <functional>

namespace veltar::testing {

// Makes a FIFO at the path; throws when the system refuses.
void make_fifo(const std::filesystem::path& path);

// Runs the work on a thread of its own while standing at both ends of the
// FIFO: code that opens it blocking, to read or to write, is let through
// (a reader then finds it empty) instead of waiting for ever, so that such a
// fault shows as a failed test and not as a hung one. Returns when the work
// has returned.
void beside_fifo(const std::filesystem::path& fifo, const std::function<void()>& work);

}  // namespace veltar::testing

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

// Runs the work on a thread of its own with nobody at either end of the FIFO,
// as a stray FIFO in the data folder would stand. Work that opens it blocking
// waits there for a partner: the test then fails, and only after that is the
// work let through, as beside_fifo would. The wait is seen in the system's
// record of the thread (asleep in its open, waiting for a partner), not
// guessed from a time; a last deadline of a minute fails the test should the
// system hide that record.
void alone_at_fifo(const std::filesystem::path& fifo, const std::function<void()>& work);

}  // namespace veltar::testing

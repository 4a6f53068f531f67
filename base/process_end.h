// Ending the process while threads that nobody joins may still run.
#pragma once

namespace veltar {

// Flushes the standard streams and ends the process with the code at once:
// no static destructor and no exit handler runs, since a thread still at work
// (a UUID from OpenSSL, a connection attempt) would meet the libraries it
// uses half torn down. In the sanitizer build the leak check that the exit
// would have made is made first.
[[noreturn]] void end_process_now(int code);

}  // namespace veltar

// The host room: every call to the platform (files by directory handle and bare name,
// path forms, the environment, signals, the process), the console and fatal run-time
// errors.
//
// One host file per platform beside the interface (host_posix.cpp, host_windows.cpp,
// chosen by their names), each giving the host's mechanisms (host.hpp) and the narrow
// file calls (file_primitives.hpp) once. The rules of what may be opened, created, kept
// or replaced are written once above those calls, for every host, in file_rules.cpp.
// What is alike on every host, such as the program directory cut from the program's
// file or argv[0], lives beside them once.
//
// It is the one home of the numbers the programs report: the platform codes with their
// texts (platform_codes.hpp), the run-time errors the programs store themselves
// (run_time_errors.hpp) and the processor exceptions with their run-time errors
// (processor_exceptions.hpp), which both hosts and the fatal path read; OwnedHandle
// closes a file once and reports the close.
//
// It may use the C++ standard library and the platform's own calls; nothing else of the
// system.
#pragma once

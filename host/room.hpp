// The host room: every call to the platform (files by directory handle and bare name, path forms, the environment, signals, the process), the console and fatal run-time errors.
// It may use the C++ standard library and the platform's own calls; nothing else of the system.
#pragma once

// Whether a run changes the disk: a dry run does everything but create, write, remove or
// rename a file, and says what the real run would do.
#pragma once

namespace reconv {

enum class RunKind { real, dry };

}  // namespace reconv

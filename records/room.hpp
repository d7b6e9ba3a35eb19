// The records room: the record layouts as tables, the three data-file kinds, the record builder, the new-layout check, and reading and writing records in whole units.
// It may use the numbers room and the host room.
#pragma once

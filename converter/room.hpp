// The converter room: one record's conversion (an old record and its value-file line into the new record, or the reason it cannot be), the record loop that spreads it over worker threads (its chunks' memory kept from one file to the next), the old data file let go on a helper thread once replaced, and the converter's step for one data file; reconv2 is its main.cpp.
// It may use every other room.
#pragma once

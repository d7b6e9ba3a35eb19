// The pipeline room: a data file's loop in chunks of records, both programs' record loop
// beneath their own per-record work (chunk_pipeline): the ring of chunks filled and taken
// back in order on the main thread, their work on worker threads, a failed read held until
// the chunks before it are handed on; and the chunks' memory, kept from one data file to
// the next (chunk_memory).
// It may use the host room.
#pragma once

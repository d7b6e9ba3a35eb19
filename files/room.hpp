// The files room: the rules of what the programs may open, create, keep and remove, written
// once for every host above the host room's mechanisms.
//   - what a failed look means: which platform codes say that nothing is there
//     (nothing_there), for a name of a directory and for a path the operator gave;
//   - what a name stands for as the programs weigh it (entry_kind), and the directory
//     search, its masks and its patterns (directory_search, wildcard);
//   - the one walk along a path, each link weighed as it is met (path_walk), which every
//     look at a path the operator gave is;
//   - which links may be followed (links of trusted owners who could search the way
//     themselves, as each directory's bits and access list tell: link_rule), the names no link may lead to, the files to keep, the
//     rewrite where the directory keeps an entry and what a dry run predicts (file_rules);
//     a new directory made in the parent the walk reached (new_directory);
//   - the owners, group and permissions a new file is given, and the group's bits cleared
//     where the group cannot be kept (owner_and_permissions);
//   - the file a break signal removes, and never another entry under its name
//     (break_removal);
//   - the room a new file takes on a file system beside its own bytes (new_file_room).
// It may use the host room.
#pragma once

// Path strings and folders: listing in natural order, extensions, deleting a folder tree,
// absolute paths, variable expansion and wildcard matching. Every function accepts both
// "/" and "\" as separators; the paths it builds are written with "/".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// 1 for "/" and "\".
int IsPathSeparator(char c);
// The path with every "\" turned into "/".
std::string NormalizeSeparators(std::string_view path);

// Offset of the last "." of the last path component, or path.size() when it has none.
size_t FindExtension(std::string_view path);
// Does the path end in `ending`, letters compared without case?
bool EndsWithNoCase(std::string_view path, std::string_view ending);
// The part from FindExtension on replaced by `extension`, or cut off when it is null.
std::string& ReplaceExtension(std::string& path, const char* extension);

// 1 when the entry exists and is a folder.
int IsDirectory(const std::string& path);

// Names matched by `path`: a path ending in a separator (or "", ".", or ending in a
// separator and a dot) lists the folder, "." and ".." included; a last component with
// "*" or "?" lists the folder's entries that match it; any other path gives its own last
// component when the entry exists. Entries for which `filter` returns false are dropped;
// the names are sorted with `compare` when it is given.
std::vector<std::string> ScanDirectory(const std::string& path, const std::function<bool(const std::string&)>& filter,
                                       int (*compare)(std::string_view, std::string_view));
// ScanDirectory without filter, in natural order.
std::vector<std::string> ListDirectory(const std::string& path);

// -1, 0 or 1: case-insensitive, runs of digits compared as numbers (take2 < take10, a01 = a1).
int NaturalCompare(std::string_view a, std::string_view b);
// -1, 0 or 1: byte-wise.
int CompareNames(std::string_view a, std::string_view b);

// Removes the folder with everything in it; symbolic links are removed themselves, never
// followed. 0 on success (the result of removing the folder itself).
int DeleteDirectoryTree(const std::string& path);

// A path that starts with "/", "\" or "|", or has ":" as its second character, is copied
// (0 is returned). Any other path is joined to `base`, whose last component each leading
// "../" removes and before which each leading "./" is dropped (1 is returned).
int MakeAbsolutePath(std::string& out, std::string_view path, std::string_view base);
// As above against the current folder ("PWD" when it cannot be found; 0 when neither is).
int MakeAbsolutePath(std::string& out, std::string_view path);

// Replaces each component "$NAME" by the variable's value and "~" by "HOME" (an unset
// variable leaves the component); an absolute value drops what stood before it. Returns
// the number of substitutions plus the number of "\" separators turned into "/".
int ExpandPathVariables(std::string& out, std::string_view path);

// 1 when the whole text matches: "*" any run, "?" any character, "[a-z]" sets ("^" or "!"
// negates; case-sensitive), "\" a literal next character, "{a,b|c}" alternatives (nestable);
// other characters match themselves ignoring case.
int MatchWildcard(std::string_view text, std::string_view pattern);

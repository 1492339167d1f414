// SPDX-License-Identifier: MIT
// The data file search: finds *.ORB files in data_dir and appends the ones not listed yet, with a
// comment made from each file's information.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/dirsearch.hh"
#include "menu/datafile.hh"

namespace menu {

constexpr size_t COMMENT_TEXT_BYTES = 1024;  // make_comment's output buffer
// Names one search examines at most: more than the table's 400 entries, so that a directory
// whose first names are listed already or unreadable still gives its new files.
constexpr size_t MAX_FOUND_NAMES = 4000;

// The prompt shows what fits of data_dir; a directory left as it was stays whole.
void ask_search_dir(std::string& data_dir);
// Found files are listed by their whole paths, data_dir's and their names.
int search_data_files(std::string_view work_file_name);

// The names the search finds, in the programs' form; natives, when given, receives each file as
// the system has it, to be opened in the directory that search read (DirSearch::directory_fd).
int collect_names(host::DirSearch& search, std::string_view pattern,
                  std::vector<std::string>& names, std::vector<host::FoundFile>* natives = nullptr);
int collect_names(std::string_view pattern, std::vector<std::string>& names);
int is_listed(std::string_view found_name);
// title_score receives 1 for each short-title item and 2 for each title item used (0: the
// comment is the start of the text block, not yet cleaned).
int make_comment(std::string_view file_path, char* out, const DataHeader& header, int& title_score);
int make_comment(host::File& file, char* out, const DataHeader& header,
                 int& title_score);  // a file already open

void strip_escapes(char* text);
void strip_rule_chars(char* text);
void tidy_blanks(char* text, size_t length);

}  // namespace menu

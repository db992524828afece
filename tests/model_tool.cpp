// Writes the report the reference model expects for a data file, so the
// end-to-end tests can compare the program's report byte for byte.
//
//   liczarka_model DATA REPORT [--crlf] [--ctrl-z]
//
// --crlf separates the lines with CR LF; --ctrl-z ends the data at its first
// 0x1A byte, as text files are read on Windows.
#include "reference_model.hpp"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: liczarka_model DATA REPORT [--crlf] [--ctrl-z]\n", stderr);
    return 2;
  }
  bool crlf = false;
  bool ctrl_z = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--crlf") == 0) crlf = true;
    if (std::strcmp(argv[i], "--ctrl-z") == 0) ctrl_z = true;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  std::string data;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) data.append(buffer, n);
  std::fclose(f);
  if (ctrl_z) data = data.substr(0, data.find('\x1a'));
  const std::string out = model::report(model::batch(data), crlf ? "\r\n" : "\n");
  std::FILE* r = std::fopen(argv[2], "wb");
  if (r == nullptr || std::fwrite(out.data(), 1, out.size(), r) != out.size() || std::fclose(r) != 0) {
    std::perror(argv[2]);
    return 2;
  }
  return 0;
}

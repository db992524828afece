// Holds a file open as a program that reads it does: opened with
// fopen(name, "r"), which on Windows shares reading and writing with other
// programs but not deleting or renaming. Prints "held" once the file is
// open and keeps it open until its standard input ends; then prints what
// the file holds through that same stream, and exits 0 (1 if the file
// could not be opened). Usage: hold_open FILE
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* file = std::fopen(argv[1], "r");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) std::putchar(c);
  std::fclose(file);
  return 0;
}

// Reads one URL per line from standard input and prints its href, or FAIL.
// With an argument, every line is parsed against that base. Used to compare
// this parser with another implementation line by line.
#include <iostream>
#include <optional>
#include <string>

#include "url/url.h"

int main(int argc, char** argv) {
  std::optional<pivlo::url::Url> base;
  if (argc > 1) {
    base = pivlo::url::parse(argv[1]);
    if (!base) {
      std::cerr << "base does not parse\n";
      return 2;
    }
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto url = pivlo::url::parse(line, base ? &*base : nullptr);
    std::cout << (url ? url->href() : std::string("FAIL")) << '\n';
  }
  return 0;
}

#include <iostream>

#include "kelvo/cli/SqlShell.h"

int main(int argc, char** argv) {
  return kelvo::RunSqlTool(argc, argv, std::cout, std::cerr);
}

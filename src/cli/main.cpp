#include <iostream>

#include "kelvo/cli/SqlSession.h"

int main(int argc, char** argv) {
  return kelvo::RunSqlTool(argc, argv, std::cin, std::cout, std::cerr);
}

#include "kelvo/app/DemoApp.h"

int main(int argc, char** argv) {
  return kelvo::RunDemo(argc, argv);
}

#include "app.hpp"

int main(int argc, char** argv) { return vask::run(argc, argv); }

#include "qarnel.h"

int main(int argc, char **argv) { return qarnelMain(argc, argv); }

/*
 * Passes the command line to run_app, whose result becomes the exit code.
 */
#include "app_main.h"

int main(int argc, char** argv) { return vyrnak::app::run_app(argc, argv); }

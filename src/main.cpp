/*
 * The process starts here and hands over to the application's entry point.
 */
#include "src/app.hpp"

int main() { velmora::app::entry_point(); }

// Process entry: the application takes no options of its own; the single-instance
// service reads the arguments to hand them to a running instance.
#include "lib/run.h"
#include "lib/standard_streams.h"
#include "services/single_instance/process_arguments.h"

int main(int argc, char** argv) {
  pivlo::app_lib::ensure_standard_streams();
  pivlo::services::set_process_arguments(argc, argv);
  pivlo::app_lib::run();
  return 0;
}

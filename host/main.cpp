#include "app/host_app.h"

int main(int argc, char** argv) {
  return kestrova::run_host(argc, argv);
}

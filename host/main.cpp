#include "app/host_app.h"

int main() { return kestrova::run_host(); }

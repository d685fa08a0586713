/*
 * Hands control to the service and returns zero once it returns.
 */
#include "service/service_app.h"

int main() {
    velmo::VelmoComputerUseServiceApp::main();
    return 0;
}

#include "app/run.hpp"

int main() {
    qv::run();
}

#include "app/run.hpp"

int main() {
    qv::app::run();
}

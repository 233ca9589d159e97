/*
 * Gives callers one shared Options object, built on first use.
 */
#include "host/options.h"

namespace host {

Options& options() {
    static Options o;
    return o;
}

}  // namespace host

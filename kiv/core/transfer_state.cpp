/*
 * Holds the one shared TransferState, built on the first call.
 */
#include "kiv/core/transfer_state.h"

TransferState& transfer() {
    static TransferState x;
    return x;
}

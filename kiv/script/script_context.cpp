/*
 * Keeps the current script's context in one static, built on first use.
 */
#include "kiv/script/script_context.h"

ScriptContext& script_context() {
    static ScriptContext context;
    return context;
}

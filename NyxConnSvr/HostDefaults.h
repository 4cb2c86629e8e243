// The settings a new gateway configuration starts with (section "Gateway").
#pragma once

#include "configplus.h"

const ConfigDefault* GatewayDefaults();

// The gateway facade: one gateway per process, created and ended by its host.
#pragma once

// False when a gateway exists already; otherwise creates one and returns its Start
// result. A gateway whose start failed stays until GatewayStop.
bool GatewayStart();
void GatewayStop();
void GatewayReloadConfig();

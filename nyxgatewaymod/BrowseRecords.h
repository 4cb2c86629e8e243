// The records of CTL_BROWSE lists: one per client, published service or department, each
// a block of NAME=value lines ended by END_CLIENT.
#pragma once

#include <string>

class CNyxClient;

std::string ClientBrowseRecord(CNyxClient* client);
std::string ServiceBrowseRecord(CNyxClient* client, const std::string& serviceType, const std::string& serviceName);
std::string DepartmentBrowseRecord(const std::string& department, int clientCount);

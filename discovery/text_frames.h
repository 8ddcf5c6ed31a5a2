#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The text channel's frame: 0x02, fields "key:value" each ended by 0xFF, 0x03.
using TextField = std::pair<std::string, std::string>;
using TextFieldList = std::vector<TextField>;
using ParsedTextFrame = std::unordered_map<std::string, std::string>;

std::string buildTextFrame(const TextFieldList& fields);
ParsedTextFrame parseTextFrame(const std::string& frame);
// One line on standard output: printable ASCII as is, other bytes as \x<hex>.
void dumpFrame(std::string frame);

// Thread entry: broadcasts "ENQ:network" on the text channel; true in every case.
bool sendTextEnquiry();
// Broadcasts the modify frame MAC, IPADR, MASK, GATEWAY, NAME.
void sendTextModify(std::string mac, std::string ip, std::string submask, std::string gateway, std::string name);

#pragma once

// "Ver.:" and the product version from the program's embedded version block;
// empty (and tried again on the next call) when the block cannot be read.
const char* getVersionText();

// Tests: read the version block from this resource path instead.
void setVersionBlockPathForTests(const char* path);

#pragma once

// The product's editors, which the layers below the GUI know by their interfaces only: the
// processors make the GUI's editor, and in a "--unit-tests" run the editor shows the self-test
// suites' table and starts them. Each entry of a deliverable calls this before a processor can
// open an editor; further calls change nothing.
void installLoudnessEditors();

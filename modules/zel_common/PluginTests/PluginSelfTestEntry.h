#pragma once

// The product's self-test entry: the suites a "--unit-tests" run queues. It is declared here, in
// the harness, and defined by the product's self-test folder, so that the editor that starts the
// run includes nothing from that folder.

class PluginTests;

void startPluginSelfTests (PluginTests* tests);

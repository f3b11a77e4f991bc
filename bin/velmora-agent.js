#!/usr/bin/env node
'use strict';
// `velmora-agent` for npx and package scripts (`npx velmora-agent --install ...`): the
// native-messaging agent of this platform. The manifests it writes name the agent program
// itself, never this script.
require('./run_program').runProgram('velmora-agent');

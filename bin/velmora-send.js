#!/usr/bin/env node
'use strict';
// `velmora-send` for npx and package scripts: the sender of this platform.
require('./run_program').runProgram('velmora-send');

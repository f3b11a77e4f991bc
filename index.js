'use strict';
// Loads the built module. VELMORA_MODULE_PATH names another build of it (a sanitizer build,
// say).
var path = require('path');

var modulePath = process.env.VELMORA_MODULE_PATH ||
  path.join(__dirname, 'build', 'VelmoraNewTask.node');

module.exports = require(modulePath);

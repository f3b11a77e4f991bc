'use strict';
// What a sender and the window agree on, as the suite speaks it: the window's identity, the
// message numbers and WM_COPYDATA kinds, the POSIX endpoint's bound on a request's data, and
// the largest link and command line the window takes.
// A native test (test/native/posix/js_protocol_test.cpp) checks every value here against
// src/protocol and the platform, so keep one `name: value` a line.
module.exports = {
  className: 'VelmoraNodeBKWindow',
  title: 'velmoranode_backwnd{D8C27659-F475-42CB-AA7D-13C6D3E05E98}',
  wmCopyData: 0x004A,
  sharedTaskDataMessage: 0x2418,
  sharedTaskDataTag: 6,
  rightClickMessage: 0x8C88,
  kind: {
    link: 1,
    textTask: 2,
    taskListFile: 4,
    taskListRegistry: 5,
    commandLine: 8
  },
  maxRequestData: 64 * 1024 * 1024,
  // The most UTF-16 units that a link (or a text task's carrier) and a command line hold.
  maxLinkUnits: 2097152,
  maxCommandLineUnits: 32768
};

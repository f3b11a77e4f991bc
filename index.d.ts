/** One download task handed over by another process. */
export interface NewTask {
  url: string;
  cookie: string;
  referer: string;
  fileName: string;
  browser: string;
  statClick: string;
  /** 0, 1, 5 or 18: how the task came (single or list, and with an open connection). */
  specialType: number;
}

/** Starts the background window on its own thread, unless one exists on the desktop. */
export function initNodeBKWindow(): void;
/** Removes this process's background window and lets the event loop end. */
export function uninitNodeBKWindow(): void;
/** Called once for each hand-off, in order, with its tasks. Anything but a function is ignored. */
export function setNewTaskCallback(callback: (tasks: NewTask[]) => void): void;
/** Called with the two numbers of the latest right-click request. */
export function setRightClickCallback(callback: (wParam: number, lParam: number) => void): void;
/** Called once for each command line, in order. */
export function setCommandLineCallback(callback: (commandLine: string) => void): void;

// Updates and About: the updater's state machine, its card and dialog, the
// Updates tab and the About box.
export { AboutBox, UpdateCard, UpdateDialog, UpdateProgress, UpdatesTab, AppIcon } from './About';
export { use_updater, UpdaterMachine, update_error_text, format_megabytes, progress_percent, HOST_UPDATER } from './updater';
export type { UpdaterState, UpdaterPlugin, UpdateRecord, ProgressEvent, Updater } from './updater';
export { WHATS_NEW, ACKNOWLEDGEMENTS } from './content';

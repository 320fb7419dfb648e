// The interface's only road to the host.
import { in_host } from './core';
import { makeHostBridge } from './host';
export { SENT_BY_ROLE } from './host';
import { PreviewHost } from './preview';

export { in_host, currentLabel, invoke, listen, subscribe, emit, emitTo } from './core';
export type { HostEvent, UnlistenFn, EventTarget } from './core';
export * from './events';
export * from './plugins';
export { choose_root, compose_id_from_query, settings_tab_from_query } from './query';
export type * from './types';

export const HostBridge = in_host ? makeHostBridge() : PreviewHost;
export const IS_MAC = typeof navigator !== 'undefined' && navigator.userAgent.includes('Mac');

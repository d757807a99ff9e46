// TOOLS: the table of ToolDefinitions by tool id, as catalog.js lists them.
import * as CATALOG from './catalog.js';

export const TOOLS = Object.freeze({ ...CATALOG });

// The converter script: publishes the converter namespace, as its last step.
import { toImages } from './images.js';
import { toDocument } from './flow.js';
import { analyse } from './analyse.js';

window.TinkwellConvert = { toDocument, toImages, analyse };

// The converter script: publishes the converter namespace, as its last step.
import { toImages } from './images.js';

window.TinkwellConvert = { toImages };
